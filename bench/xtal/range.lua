local function main()
  local s = 0
  for i = 0, 200000 - 1 do
    for j = 0, i & 63 do s = s + ((i ~ j) & 15) end
  end
  for k = 1, 6000000 do s = s + (k & 1) end
  return s
end
print(main())
