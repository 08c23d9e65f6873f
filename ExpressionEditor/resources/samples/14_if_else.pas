/// ST: IF-ELSE
PROGRAM Main
VAR
    level : float64;
    alarm : bool;
END_VAR
IF level > 90.0 THEN
    alarm := TRUE;
ELSE
    alarm := FALSE;|||
END_IF;
END_PROGRAM
