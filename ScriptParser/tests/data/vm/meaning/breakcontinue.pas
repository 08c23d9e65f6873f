program BreakContinue;
var i, j, total: longint;
begin
  total := 0;
  for i := 1 to 7 do
  begin
    if i = 2 then
      continue;
    if i = 6 then
      break;
    j := 0;
    while true do
    begin
      j := j + 1;
      if j mod 3 = 0 then
        continue;
      if j > i then
        break;
      write(i * 10 + j, ' ');
      total := total + j;
    end;
    writeln(j);
  end;
  writeln(total);
end.
