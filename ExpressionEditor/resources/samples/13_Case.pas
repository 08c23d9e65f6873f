/// ST: Case Of
PROGRAM Main
VAR
    mode : int32;
    speed : int32;
END_VAR
CASE mode OF
    0: speed := 0;
    1, 2: speed := 50;
ELSE
    speed := 100;|||
END_CASE;
END_PROGRAM
