/// ST: IF-ELSE - пример использования
PROGRAM IfExample
VAR
    temperature : float64;
END_VAR
temperature := 72.5;
IF temperature > 80.0 THEN
    writeln('overheat');
ELSE
    IF temperature > 60.0 THEN
        writeln('warm: ', temperature);
    ELSE
        writeln('normal');
    END_IF;
END_IF;
END_PROGRAM
