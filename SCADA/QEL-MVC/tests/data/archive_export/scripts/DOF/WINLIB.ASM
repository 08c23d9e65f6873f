; winlib
0000 PUSH 1
0001 RET
