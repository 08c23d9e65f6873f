/// ST: Tag generation
TYPE Pump : CLASS
    running : ttag_bool <tag>;
    speed : ttag_int32 <tag>;
END_CLASS END_TYPE

// Теги создаются для полей <tag> переменных VAR_EXTERNAL.
PROGRAM TagsExample
VAR_EXTERNAL
    p : Pump;
END_VAR
p.running.value := TRUE;
p.speed.value := 1500;
writeln('pump speed ', p.speed.value);
END_PROGRAM
