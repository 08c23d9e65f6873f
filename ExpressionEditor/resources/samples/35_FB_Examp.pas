/// ST: Case Of
FUNCTION_BLOCK Valve
VAR_INPUT
    command : int32;
END_VAR
VAR_IN_OUT
    position : int32;
END_VAR
CASE command OF
    0: position := 0;
    1: position := 50;
    2: position := 100;
ELSE
    position := -1;
END_CASE;
END_FUNCTION_BLOCK

PROGRAM FBExample
VAR
    c : int32;
    pos : int32;
END_VAR
FOR c := 0 TO 3 DO
    Valve(c, pos);
    writeln('command ', c, ' position ', pos);
END_FOR;
END_PROGRAM
