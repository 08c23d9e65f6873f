/// ST: Входные (Input) переменные
FUNCTION IsInRange : bool
VAR_INPUT
    value : float64;
    minValue : float64;
    maxValue : float64;
END_VAR
Result := (value >= minValue) and (value <= maxValue);|||
END_FUNCTION

PROGRAM Main
VAR
    ok : bool;
END_VAR
ok := IsInRange(5.0, 0.0, 10.0);
END_PROGRAM
