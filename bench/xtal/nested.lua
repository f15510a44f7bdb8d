local function main()
  local x = 0
  for i = 0, 3000 - 1 do
    for j = 0, 3000 - 1 do x = x + ((i ~ j) & 3) end
  end
  return x
end
print(main())
