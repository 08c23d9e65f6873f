return function(n)
    local total = 0
    local s = ""
    for i = 1, n do
        s = s .. "ab"
        if #s >= 1000 then
            total = total + #s
            s = ""
        end
    end
    return string.format("%d", total + #s)
end
