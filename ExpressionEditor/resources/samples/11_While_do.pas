/// ST: While do
PROGRAM Main
VAR
    i : int32;
END_VAR
i := 0;
WHILE i < 10 DO
    i := i + 1;|||
END_WHILE;
END_PROGRAM
