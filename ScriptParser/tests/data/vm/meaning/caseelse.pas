program CaseElse;
var i: longint;
begin
  for i := 0 to 12 do
    case i mod 7 of
      0: write(100, ' ');
      1, 2: write(200 + i, ' ');
      3, 4, 5: write(300 + i, ' ');
    else
      write(-1, ' ');
    end;
  writeln('done');
end.
