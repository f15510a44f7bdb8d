local function main()
  local consumer = coroutine.wrap(function()
    local total = 0
    while true do
      local item = coroutine.yield(total)
      total = total + item
    end
  end)
  consumer()
  local producer = coroutine.wrap(function()
    for i = 0, 1500000 - 1 do coroutine.yield(i & 255) end
  end)
  local result = 0
  for item in producer do result = consumer(item) end
  return result
end
print(main())
