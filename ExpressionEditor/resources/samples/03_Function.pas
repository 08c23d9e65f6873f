/// ST: Функция (Function)
FUNCTION Average : float64
VAR_INPUT
    a : float64;
    b : float64;
END_VAR
Result := (a + b) / 2.0;|||
END_FUNCTION

PROGRAM Main
VAR
    mean : float64;
END_VAR
mean := Average(1.0, 4.0);
END_PROGRAM
