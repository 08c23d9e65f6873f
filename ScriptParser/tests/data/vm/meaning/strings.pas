program Strings;
const kept: string = '';
var local: string;
function Tag(n: longint): string;
var s: string;
begin
  s := '';
  s := s + 'x';
  if n > 1 then
    s := s + Tag(n - 1);
  Tag := s;
end;
begin
  local := '';
  kept := kept + 'k';
  local := local + 'l';
  writeln(kept);
  writeln(local);
  writeln(Tag(3));
end.
