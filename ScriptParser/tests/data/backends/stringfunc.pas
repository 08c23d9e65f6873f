{ Twin of stringfunc.st. }
program StringFunc;
{$mode objfpc}{$H+}

function Repeated(piece: string; n: longint): string;
var i: longint;
begin
  Result := '';
  for i := 1 to n do
    Result := Result + piece;
end;

function Bracket(s: string): string;
begin
  Result := '[';
  Result := Result + s;
  Result := Result + ']';
end;

function Digit(d: longint): string;
begin
  case d of
    0: Result := '0';
    1: Result := '1';
    2: Result := '2';
    3: Result := '3';
    4: Result := '4';
    5: Result := '5';
    6: Result := '6';
    7: Result := '7';
    8: Result := '8';
  else
    Result := '9';
  end;
end;

function Decimal(n: longint): string;
var rest: longint;
begin
  Result := '';
  rest := n;
  if rest = 0 then
    Result := '0';
  while rest > 0 do
  begin
    Result := Digit(rest mod 10) + Result;
    rest := rest div 10;
  end;
end;

function Sign(v: longint): string;
begin
  Result := 'positive-or-zero';
  if v < 0 then
    Result := 'neg';
end;

function Countdown(n: longint): string;
begin
  if n <= 0 then
    Result := 'go'
  else
    Result := Decimal(n) + '-' + Countdown(n - 1);
end;

function TF(b: boolean): string;
begin
  if b then TF := 'true' else TF := 'false';
end;

var s, t: string; i: longint;
begin
  writeln(Repeated('ab', 3), ' ', Bracket(Repeated('x', 0)), ' ', Bracket(Repeated('-', 4)));
  writeln(Bracket('a') + Bracket('b'), ' ', Bracket(Bracket(Bracket('c'))));
  writeln(Decimal(0), ' ', Decimal(7), ' ', Decimal(1234567), ' ', Decimal(1000));
  writeln(Sign(5), ' ', Sign(-5), ' ', Sign(0));
  writeln(Countdown(5));
  s := '';
  for i := 1 to 6 do
    s := s + Bracket(Decimal(i * i));
  writeln(s);
  t := Repeated(Decimal(12), 3);
  writeln(t, ' ', TF(t = '121212'), ' ', TF(Bracket(t) = '[121212]'), ' ', TF(Decimal(99) = '98'));
  for i := 1 to 3 do
    t := Bracket(t);
  writeln(t);
  s := Repeated(Repeated('ab', 2), 2) + Sign(-1) + Decimal(42);
  writeln(s);
end.
