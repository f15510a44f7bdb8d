local function main()
  local sum = 0
  local prod = 1
  local bits = 0
  local left = 20000000
  for i = 0, 20000000 - 1 do
    sum = sum + (i & 31)
    prod = prod * 3
    prod = prod % 1000003
    bits = bits ~ i
    left = left - 1
  end
  return sum + prod + (bits & 65535) + left
end
print(main())
