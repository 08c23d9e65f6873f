program Primes;
var n, d, count: longint; prime: boolean;
begin
  count := 0;
  for n := 2 to 99 do
  begin
    prime := true;
    d := 2;
    while d * d <= n do
    begin
      if n mod d = 0 then
      begin
        prime := false;
        break;
      end;
      d := d + 1;
    end;
    if prime then
    begin
      write(n, ' ');
      count := count + 1;
    end;
  end;
  writeln(count);
end.
