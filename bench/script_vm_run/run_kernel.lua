-- run_kernel.lua KERNEL.lua N RUNS: the kernel's result, then the best CPU
-- time of RUNS runs in milliseconds (the kernel only).
local kernel = dofile(arg[1])
local n = tonumber(arg[2])
local best, result = math.huge, nil
for _ = 1, tonumber(arg[3]) do
    local start = os.clock()
    result = kernel(n)
    best = math.min(best, os.clock() - start)
end
print(result)
print(string.format("%.3f", best * 1000))
