program RepeatLoop;
var n, sum: longint;
begin
  n := 0;
  sum := 0;
  repeat
    n := n + 1;
    if n mod 4 = 0 then
      continue;
    sum := sum + n;
    write(sum, ' ');
  until sum > 40;
  writeln(n);
  repeat
    n := n - 7;
  until n < 0;
  writeln(n);
end.
