program ByReference;
procedure Swap(var a, b: longint);
var t: longint;
begin
  t := a;
  a := b;
  b := t;
end;
function DivMod(n, d: longint; var r: longint): longint;
begin
  r := n mod d;
  DivMod := n div d;
end;
var x, y, q, rest, i: longint; v: array[0..4] of longint;
begin
  x := 3;
  y := 8;
  Swap(x, y);
  writeln(x, ' ', y);
  q := DivMod(47, 5, rest);
  writeln(q, ' ', rest);
  for i := 0 to 4 do
    v[i] := i * i;
  for i := 4 downto 1 do
    Swap(v[i], v[i - 1]);
  for i := 0 to 3 do
    write(v[i], ' ');
  writeln(v[4]);
end.
