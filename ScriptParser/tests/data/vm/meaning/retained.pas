program Retained;
const counter: longint = 100;
function NextTicket: longint;
begin
  counter := counter + 1;
  NextTicket := counter;
end;
const runs: longint = 0;
var i: longint;
begin
  for i := 1 to 4 do
    write(NextTicket(), ' ');
  runs := runs + 1;
  writeln(runs);
  writeln(NextTicket() + runs);
end.
