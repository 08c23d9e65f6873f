program GcdMain;
function Gcd(a, b: longint): longint;
var x, y, t: longint;
begin
  x := a;
  y := b;
  while y <> 0 do
  begin
    t := x mod y;
    x := y;
    y := t;
  end;
  Gcd := x;
end;
begin
  writeln(Gcd(1071, 462));
  writeln(Gcd(462, 1071));
  writeln(Gcd(17, 5), ' ', Gcd(0, 9));
end.
