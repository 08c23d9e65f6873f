/// ST: WriteLn
PROGRAM Main
VAR
    n : int32 := 5;
END_VAR
writeln('n = ', n);|||
END_PROGRAM
