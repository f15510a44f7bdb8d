local function count_primes(n)
  local flags = {}
  for i = 0, n do flags[i] = true end
  for i = 2, n do
    if i * i > n then break end
    if flags[i] then
      for j = i * i, n, i do flags[j] = false end
    end
  end
  local count = 0
  for i = 2, n do
    if flags[i] then count = count + 1 end
  end
  return count
end
local function main()
  local total = 0
  for r = 0, 6 - 1 do total = total + count_primes(1000000) end
  return total
end
print(main())
