local function gcd(a, b)
  while b ~= 0 do
    local t = a % b
    a = b
    b = t
  end
  return a
end
local function main()
  local seed = 12345
  local total = 0
  for i = 0, 1500000 - 1 do
    seed = (seed * 75 + 74) % 65537
    local a = seed * 3 + 1
    local b = (i & 1023) + 1
    total = (total + gcd(a, b) + a // b + (a >> 4) + (b << 2)) % 1000003
  end
  return total
end
print(main())
