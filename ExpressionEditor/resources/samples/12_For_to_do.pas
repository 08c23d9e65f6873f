/// ST: For to do
PROGRAM Main
VAR
    i : int32;
    total : int32;
END_VAR
FOR i := 1 TO 10 DO
    total := total + i;|||
END_FOR;
END_PROGRAM
