return function(n)
    local a = {}
    local x = 12345
    for i = 1, n do
        x = (x * 75 + 74) % 65537
        a[i] = x
    end
    local last = n - 1
    repeat
        local swapped = false
        for j = 1, last do
            if a[j] > a[j + 1] then
                a[j], a[j + 1] = a[j + 1], a[j]
                swapped = true
            end
        end
        last = last - 1
    until not swapped or last < 1
    return string.format("%d %d %d", a[1], a[math.floor(n / 2)], a[n])
end
