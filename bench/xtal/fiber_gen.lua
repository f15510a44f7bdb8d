local function countdown(n)
  return coroutine.wrap(function()
    for i = n, 1, -1 do coroutine.yield(i) end
  end)
end
local function main()
  local s = 0
  for r = 0, 1000 - 1 do
    for v in countdown(1000) do s = s + v end
  end
  for r = 0, 1000 - 1 do
    local next = countdown(1000)
    local v = next()
    while v do
      s = s + (v & 7)
      v = next()
    end
  end
  return s
end
print(main())
