return function(n)
    local x, s = 0.0, 0.0
    local sin = math.sin
    for i = 1, n do
        s = s + sin(x)
        x = x + 0.001
    end
    return string.format("%.15g", s)
end
