local function steps(n)
  local count = 0
  while n ~= 1 do
    if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
    count = count + 1
  end
  return count
end
local function main()
  local total = 0
  local round = 0
  while round < 3 do
    local i = 1
    while i < 30000 do
      total = total + steps(i)
      i = i + 1
    end
    round = round + 1
  end
  return total
end
print(main())
