local function main()
  local s = 0
  for i = 0, 4000 - 1 do
    local f = coroutine.wrap(function()
      coroutine.yield(1)
      coroutine.yield(2)
    end)
    s = s + f() + f()
    f()
  end
  return s
end
print(main())
