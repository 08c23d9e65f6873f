/// ST: Retain переменные
PROGRAM Main
VAR_RETAIN
    starts : int32 := 0;
END_VAR
starts := starts + 1;|||
END_PROGRAM
