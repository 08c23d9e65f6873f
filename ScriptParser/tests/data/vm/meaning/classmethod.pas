program ClassMethod;
type
  Accumulator = object
    total: longint;
    count: longint;
    function Accumulate(v: longint): longint;
    function Twice(v: longint): longint;
  end;
function Accumulator.Accumulate(v: longint): longint;
begin
  total := total + v;
  count := count + 1;
  Accumulate := total;
end;
function Accumulator.Twice(v: longint): longint;
begin
  Accumulate(v);
  Twice := Accumulate(v);
end;
var acc, other: Accumulator; i: longint;
begin
  acc.total := 0;
  acc.count := 0;
  other.total := 1000;
  other.count := 0;
  for i := 1 to 5 do
    write(acc.Accumulate(i * i), ' ');
  writeln(acc.count);
  writeln(acc.total);
  write(other.Twice(7), ' ');
  with acc do
  begin
    write(Twice(1), ' ');
    write(count, ' ');
  end;
  writeln(other.count);
end.
