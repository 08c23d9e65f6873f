/// ST: CLASS пример
TYPE Tank : CLASS
    level : float64;
    capacity : float64;
    FUNCTION Fill : float64
        Result := level / capacity * 100.0;
    END_FUNCTION
END_CLASS END_TYPE

PROGRAM ClassExample
VAR
    t : Tank;
END_VAR
t.capacity := 200.0;
t.level := 50.0;
writeln('filled, %: ', t.Fill());
END_PROGRAM
