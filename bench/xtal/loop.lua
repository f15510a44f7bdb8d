local function main()
  local x = 0
  for i = 0, 10000000 - 1 do x = x + (i & 7) end
  return x
end
print(main())
