local function main()
  local s = 0
  for round = 0, 120 - 1 do
    for i = 0, 200000 - 1, 2 do s = s + (i & 7) end
    for i = 1, 300000 - 1, 3 do s = s + (i & 3) end
    for i = 100000, 1, -1 do s = s + 1 end
  end
  return s
end
print(main())
