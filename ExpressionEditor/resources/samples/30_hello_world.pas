/// ST: Hello, world!
PROGRAM hello
writeln('Hello, world!');
END_PROGRAM
