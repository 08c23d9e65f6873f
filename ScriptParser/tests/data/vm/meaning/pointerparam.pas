program PointerParams;
type PInt = ^longint;
function Scale(p: PInt; n: longint): longint;
begin
  n := n * 10;
  p^ := p^ + n;
  Scale := p^;
end;
procedure SwapVia(a, b: PInt);
var t: longint;
begin
  t := a^;
  a^ := b^;
  b^ := t;
end;
function SumTwo(p, q: PInt): longint;
begin
  SumTwo := p^;
  p := q;
  p := p;
  SumTwo := SumTwo + p^;
  p^ := 0;
end;
var x, y, n, r: longint; p, q: PInt;
begin
  x := 4;
  n := 3;
  r := Scale(@x, n);
  writeln(x, ' ', n, ' ', r);
  y := 9;
  SwapVia(@x, @y);
  writeln(x, ' ', y);
  p := @y;
  r := Scale(p, 1);
  writeln(y, ' ', r);
  q := p;
  p := @x;
  q^ := q^ + 1;
  p^ := p^ + 2;
  writeln(x, ' ', y, ' ', p^, ' ', q^);
  r := SumTwo(p, q);
  writeln(r, ' ', x, ' ', y, ' ', p^, ' ', q^);
end.
