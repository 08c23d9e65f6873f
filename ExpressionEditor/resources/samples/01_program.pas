/// ST: программа
PROGRAM Main
VAR
    counter : int32;
END_VAR
counter := counter + 1;|||
END_PROGRAM
