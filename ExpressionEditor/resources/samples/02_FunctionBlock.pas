/// ST: Функциональный блок (Function_Block)
FUNCTION_BLOCK Integrator
VAR_INPUT
    input : float64;
    dt : float64;
END_VAR
VAR_IN_OUT
    sum : float64;
END_VAR
sum := sum + input * dt;|||
END_FUNCTION_BLOCK

PROGRAM Main
VAR
    total : float64;
END_VAR
Integrator(2.0, 0.5, total);
END_PROGRAM
