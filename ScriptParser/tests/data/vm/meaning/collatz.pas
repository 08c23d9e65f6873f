program Collatz;
function Steps(start: int64): longint;
var n: int64; count: longint;
begin
  n := start;
  count := 0;
  while n <> 1 do
  begin
    if n mod 2 = 0 then
      n := n div 2
    else
      n := 3 * n + 1;
    count := count + 1;
  end;
  Steps := count;
end;
begin
  writeln(Steps(27));
  writeln(Steps(1), ' ', Steps(7), ' ', Steps(97));
end.
