{ Twin of sieve.st. }
program Sieve;
var
    composite: array[0..1000] of Boolean;
    i, j, count, last: LongInt;
    sum: Int64;
begin
    for i := 0 to 1000 do
        composite[i] := False;
    composite[0] := True;
    composite[1] := True;
    i := 2;
    while i * i <= 1000 do
    begin
        if not composite[i] then
        begin
            j := i * i;
            while j <= 1000 do
            begin
                composite[j] := True;
                j := j + i;
            end;
        end;
        i := i + 1;
    end;
    count := 0;
    sum := 0;
    last := 0;
    for i := 0 to 1000 do
        if not composite[i] then
        begin
            count := count + 1;
            sum := sum + i;
            last := i;
            if i < 100 then
                Write(i, ' ');
        end;
    WriteLn;
    WriteLn('primes up to 1000: ', count, ', sum ', sum, ', largest ', last);
    count := 0;
    for i := 3 to 998 do
        if (not composite[i]) and (not composite[i + 2]) then
            count := count + 1;
    WriteLn('twin prime pairs: ', count);
end.
