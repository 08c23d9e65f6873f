/// ST: For to do - пример использования
PROGRAM ForExample
VAR
    i : int32;
    factorial : int64;
END_VAR
factorial := 1;
FOR i := 1 TO 10 DO
    factorial := factorial * i;
    writeln(i, '! = ', factorial);
END_FOR;
END_PROGRAM
