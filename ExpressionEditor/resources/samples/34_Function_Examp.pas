/// ST: WriteLn
FUNCTION PrintSquare : float64
VAR_INPUT
    x : float64;
END_VAR
Result := x * x;
writeln('square of ', x, ' = ', Result);
END_FUNCTION

PROGRAM FunctionExample
VAR
    s : float64;
END_VAR
s := PrintSquare(3.0);
s := PrintSquare(s);
END_PROGRAM
