local function actor(id)
  return coroutine.wrap(function()
    local hp = id & 15
    while true do
      hp = hp + 1
      coroutine.yield(hp)
    end
  end)
end
local function main()
  local actors = {}
  for i = 0, 1000 - 1 do
    local a = actor(i)
    a()
    actors[#actors + 1] = a
  end
  local s = 0
  for frame = 0, 100 - 1 do
    for i = 1, 1000 do s = s + actors[i]() end
  end
  return s
end
print(main())
