/// ST: While do - пример использования
PROGRAM WhileExample
VAR
    n : int32;
    steps : int32;
END_VAR
// Шаги последовательности Коллатца от 27 до 1.
n := 27;
steps := 0;
WHILE n <> 1 DO
    IF n mod 2 = 0 THEN
        n := n / 2;
    ELSE
        n := 3 * n + 1;
    END_IF;
    steps := steps + 1;
END_WHILE;
writeln('steps: ', steps);
END_PROGRAM
