program FibMain;
function Fib(n: longint): longint;
begin
  if n < 2 then
    Fib := n
  else
    Fib := Fib(n - 1) + Fib(n - 2);
end;
var i: longint;
begin
  for i := 0 to 14 do
    write(Fib(i), ' ');
  writeln(Fib(15));
end.
