/// ST: Входные/выходные (Input/Output) переменные
FUNCTION_BLOCK Scaler
VAR_INPUT
    raw : int32;
    factor : float64;
END_VAR
VAR_IN_OUT
    value : float64;
END_VAR
value := IntToFloat(raw) * factor;|||
END_FUNCTION_BLOCK

PROGRAM Main
VAR
    scaled : float64;
END_VAR
Scaler(250, 0.1, scaled);
END_PROGRAM
