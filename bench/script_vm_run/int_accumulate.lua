return function(n)
    local s = 0
    for i = 1, n do
        s = s + i * 3 - s % 7
    end
    return string.format("%d", s)
end
