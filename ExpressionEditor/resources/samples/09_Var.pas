/// ST: Внутренние(Var) переменные
PROGRAM Main
VAR
    flag : bool;
    count : int32 := 10;
    level : float64 := 0.5;
    name : string;
END_VAR
name := 'tank';|||
END_PROGRAM
