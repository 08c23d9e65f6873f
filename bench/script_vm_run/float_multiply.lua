return function(n)
    local x, s = 0.0, 0.0
    for i = 1, n do
        x = x + 0.5
        s = s + x * 1.5
    end
    return string.format("%.15g", s)
end
