program Bubble;
var
  a: array[1..10] of longint = (64, -34, 25, 12, 22, 11, 90, 12, 0, -5);
  i, j, t, last: longint;
  swapped: boolean;
begin
  last := 9;
  repeat
    swapped := false;
    for j := 1 to last do
      if a[j] > a[j + 1] then
      begin
        t := a[j];
        a[j] := a[j + 1];
        a[j + 1] := t;
        swapped := true;
      end;
    last := last - 1;
  until not swapped;
  for i := 1 to 9 do
    write(a[i], ' ');
  writeln(a[10]);
  writeln(a[10] - a[1]);
end.
