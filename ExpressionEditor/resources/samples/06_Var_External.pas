/// ST: Внешние(External) переменные
PROGRAM Main
VAR_EXTERNAL
    sharedCounter : int32 := 0;
END_VAR
sharedCounter := sharedCounter + 1;|||
END_PROGRAM
